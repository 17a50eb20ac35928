/*
 * Registers image operators by name and runs them on checked arguments. Each OpFunc constructor
 * enters the object in the table behind registry(), and a call by name goes through OpDispatcher,
 * which finds the operator, compares the argument count and hands the values to its apply. The
 * argument helpers turn one position of such a list into an image or a number and throw when it is
 * missing or of another type.
 */
#include "classifier/corrig/OpFunc.h"

#include <cmath>
#include <cstdarg>

namespace Corrig {

ImageProcessingException::ImageProcessingException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

void OpFuncTable::add(OpFunc* op)
{
    // The table stores the bare pointer and deletes nothing, so an operator has to stay alive for
    // as long as it can be looked up.
    table[op->operatorName()] = op;
}

OpFunc* OpFuncTable::find(const std::string& name) const
{
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

OpFunc::OpFunc(const std::string& name, int32_t numInputs, int32_t numParams, const std::string& description)
    : name(name), numInputs(numInputs), numParams(numParams), variableArgs(false), description(description)
{
    // add reads just the name, which the initializer list has already set. The derived operator is
    // not constructed yet, so its virtual methods cannot be reached from here.
    registry()->add(this);
}

OpFunc::OpFunc(const std::string& name, const std::string& description)
    : name(name), numInputs(0), numParams(0), variableArgs(true), description(description)
{
    registry()->add(this);
}

OpFunc::~OpFunc() = default;

std::string OpFunc::getName() const
{
    return description.empty() ? name : description;
}

std::string OpFunc::getParamName(int32_t i) const
{
    // Labels count from 1, so i = 0 gives "1"; widening first keeps the addition from overflowing
    // at i = 2147483647.
    return std::to_string(int64_t(i) + 1);
}

OpFuncTable* OpFunc::registry()
{
    // Made by the first operator's registration, so it outlives every operator; destroyed with
    // the module or program like any static, so an unloaded module leaves no table behind.
    static OpFuncTable table;
    return &table;
}

OpFunc* OpFunc::find(const std::string& name)
{
    OpFunc* op = registry()->find(name);
    if (!op)
        throw ImageProcessingException("Invalid image processing operation: %s", name.c_str());
    return op;
}

Vrx::Value* OpFunc::applyByName(const std::string& name, const std::vector<Vrx::Value*>& args)
{
    return OpDispatcher().apply(name, args);
}

Vrx::Value* OpDispatcher::apply(const std::string& name, const std::vector<Vrx::Value*>& args) const
{
    OpFunc* op = table->find(name);
    if (!op)
        throw ImageProcessingException("Invalid image processing operation: %s", name.c_str());
    // An operator declared with 1 input and 2 parameters takes exactly 3 values. A variadic one
    // skips this check and has to look at the count in its own apply.
    if (!op->isVariadic() && args.size() != size_t(op->getNumInputs()) + size_t(op->getNumParams()))
        throw Fenwar::FatalException("Invalid number of inputs for operation: %s", op->operatorName().c_str());
    return op->apply(args);
}

namespace {

const ImageValue& imageValueAt(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op)
{
    // An index past the end becomes null and fails like a value of another type; the messages
    // count positions from 1.
    const auto* value = i < args.size() ? dynamic_cast<const ImageValue*>(args[i]) : nullptr;
    if (!value)
        throw Fenwar::FatalException("Argument %zu of operation %s is not an image", i + 1, op.c_str());
    if (!value->getImage())
        throw Fenwar::FatalException("Argument %zu of operation %s holds no image", i + 1, op.c_str());
    return *value;
}

} // namespace

const Image<float>& imageArgument(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op)
{
    // The reference is borrowed from the argument; sharedImageArgument is the one to use when the
    // image must outlive it.
    return *imageValueAt(args, i, op).getImage();
}

std::shared_ptr<Image<float>> sharedImageArgument(const std::vector<Vrx::Value*>& args, size_t i,
                                                  const std::string& op)
{
    return imageValueAt(args, i, op).sharedImage();
}

double numberArgument(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op)
{
    const auto* value = i < args.size() ? dynamic_cast<const Vrx::NumberValue*>(args[i]) : nullptr;
    if (!value)
        throw Fenwar::FatalException("Argument %zu of operation %s is not a number", i + 1, op.c_str());
    return value->getNumber();
}

int32_t integerArgument(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op)
{
    // Truncating before the range check lets 2147483647.9 through as 2147483647. The negated
    // condition also catches NaN, for which both comparisons are false, so the cast below is
    // defined.
    const double number = std::trunc(numberArgument(args, i, op));
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        throw Fenwar::FatalException("Argument %zu of operation %s is out of range", i + 1, op.c_str());
    return static_cast<int32_t>(number);
}

void checkMirrorable(const Image<float>& image, const std::string& op)
{
    const int32_t w = image.getWidth();
    const int32_t h = image.getHeight();
    // A 1 x 40 image throws here, while a 0 x 40 one passes.
    if (w > 0 && h > 0 && (w < 2 || h < 2))
        throw ImageProcessingException("Image of %d x %d pixels is too small for %s operation", w, h, op.c_str());
}

std::shared_ptr<Image<float>> takeImage(Vrx::Value* value, const std::string& op)
{
    // Owning the value from the first line deletes it on the throwing path too; the returned
    // shared pointer keeps the image alive after that.
    const std::unique_ptr<Vrx::Value> owned(value);
    const auto* image = dynamic_cast<const ImageValue*>(value);
    if (!image || !image->getImage())
        throw Fenwar::FatalException("Operation %s received no image", op.c_str());
    return image->sharedImage();
}

} // namespace Corrig
