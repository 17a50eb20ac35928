/*
 * Computes plain arithmetic over a list of numbers: one shared apply converts the arguments in
 * order and wraps the result, and the operators differ in compute alone.
 */
#include "classifier/corrig/TestOps.h"

namespace Corrig::TestOps {

Vrx::Value* NumericOp::apply(const std::vector<Vrx::Value*>& args)
{
    std::vector<double> numbers;
    numbers.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        numbers.push_back(numberArgument(args, i, operatorName()));
    return new Vrx::NumberValue(compute(numbers));
}

double Sum::compute(const std::vector<double>& numbers) const
{
    double s = 0.0;
    for (const double x : numbers)
        s = s + x;
    return s;
}

// Starts from the first number, so an empty list needs its own answer, 0 rather than 1.
double Product::compute(const std::vector<double>& numbers) const
{
    if (numbers.empty())
        return 0.0;
    double p = numbers[0];
    for (size_t i = 1; i < numbers.size(); ++i)
        p = p * numbers[i];
    return p;
}

// With no numbers this is 0.0 / 0, which is NaN in IEEE arithmetic.
double Mean::compute(const std::vector<double>& numbers) const
{
    double s = 0.0;
    for (const double x : numbers)
        s = s + x;
    return s / static_cast<double>(numbers.size());
}

// Divides from left to right: 24, 3, 2 gives 4.
double Divide::compute(const std::vector<double>& numbers) const
{
    if (numbers.empty())
        return 0.0;
    double q = numbers[0];
    for (size_t i = 1; i < numbers.size(); ++i)
        q = q / numbers[i];
    return q;
}

// Numbers after the first are ignored.
double Square::compute(const std::vector<double>& numbers) const
{
    return numbers.empty() ? 0.0 : numbers[0] * numbers[0];
}

double Negate::compute(const std::vector<double>& numbers) const
{
    return numbers.empty() ? 0.0 : numbers[0] * -1.0;
}

} // namespace Corrig::TestOps
