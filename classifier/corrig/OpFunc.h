#pragma once
// The image operators' base and the process-wide table in which every operator enters itself,
// by its exact name, while the library's static objects are built. Programs reach operators
// only by name: through the table's lookup, the dispatcher or applyByName, which also enforce
// the declared argument count.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/vrx/Value.h"

namespace Corrig {

struct ImageProcessingException : public Fenwar::Exception {
    ImageProcessingException() = default;
    explicit ImageProcessingException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class OpFunc;

class OpFuncTable {
public:
    // The last operator added under a name is the one found.
    void add(OpFunc* op);
    OpFunc* find(const std::string& name) const;
    size_t size() const { return table.size(); }

private:
    std::map<std::string, OpFunc*> table;
};

class OpFunc {
public:
    OpFunc(const std::string& name, int32_t numInputs, int32_t numParams, const std::string& description);
    // Any number of arguments of any kind.
    OpFunc(const std::string& name, const std::string& description);
    OpFunc(const OpFunc&) = delete;
    OpFunc& operator=(const OpFunc&) = delete;
    virtual ~OpFunc();

    // A new value that the caller owns; the arguments are borrowed.
    virtual Vrx::Value* apply(const std::vector<Vrx::Value*>& args) = 0;
    // The description, or the name when there is none.
    virtual std::string getName() const;
    virtual std::string getParamName(int32_t i) const;

    std::string getDescription() const { return getName(); }
    const std::string& operatorName() const { return name; }
    int32_t getNumInputs() const { return numInputs; }
    int32_t getNumParams() const { return numParams; }
    bool isVariadic() const { return variableArgs; }

    // The one table; made on first use, it outlives every registered operator.
    static OpFuncTable* registry();
    // ImageProcessingException when no operator has the name.
    static OpFunc* find(const std::string& name);
    // Looks the operator up, checks the argument count and applies it.
    static Vrx::Value* applyByName(const std::string& name, const std::vector<Vrx::Value*>& args);

private:
    std::string name;
    int32_t numInputs;
    int32_t numParams;
    bool variableArgs;
    std::string description;
};

class OpDispatcher {
public:
    OpDispatcher() : table(OpFunc::registry()) {}
    Vrx::Value* apply(const std::string& name, const std::vector<Vrx::Value*>& args) const;

private:
    OpFuncTable* table;
};

// Argument access for operators: a value of the wrong kind in a position is refused with a
// FatalException naming the operator, never read as the other kind.
const Image<float>& imageArgument(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op);
std::shared_ptr<Image<float>> sharedImageArgument(const std::vector<Vrx::Value*>& args, size_t i,
                                                  const std::string& op);
double numberArgument(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op);
// Truncated toward zero; values beyond the 32-bit range are refused.
int32_t integerArgument(const std::vector<Vrx::Value*>& args, size_t i, const std::string& op);

// Refuses an image one pixel wide or high for an operator that mirrors its border (there is no
// pixel to mirror to) with an ImageProcessingException; an image without pixels goes on to the
// padding, which refuses it for every margin.
void checkMirrorable(const Image<float>& image, const std::string& op);

// Takes the result image of an operator's value and deletes the value.
std::shared_ptr<Image<float>> takeImage(Vrx::Value* value, const std::string& op);

} // namespace Corrig
