#pragma once
// Operators on plain numbers, registered beside the image operators; operator graphs are
// exercised with them without any image.
#include "classifier/corrig/OpFunc.h"

namespace Corrig::TestOps {

class NumericOp : public OpFunc {
public:
    explicit NumericOp(const std::string& name) : OpFunc(name, "") {}
    // Every argument must be a number; the result is a new NumberValue.
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    virtual double compute(const std::vector<double>& numbers) const = 0;
};

class Sum : public NumericOp {
public:
    Sum() : NumericOp("sum") {}
    explicit Sum(const std::string& name) : NumericOp(name) {}
    double compute(const std::vector<double>& numbers) const override;
};
class Product : public NumericOp {
public:
    Product() : NumericOp("product") {}
    double compute(const std::vector<double>& numbers) const override;
};
class Mean : public Sum {
public:
    Mean() : Sum("mean") {}
    double compute(const std::vector<double>& numbers) const override;
};
class Divide : public NumericOp {
public:
    Divide() : NumericOp("divide") {}
    double compute(const std::vector<double>& numbers) const override;
};
class Square : public NumericOp {
public:
    Square() : NumericOp("square") {}
    double compute(const std::vector<double>& numbers) const override;
};
class Negate : public NumericOp {
public:
    Negate() : NumericOp("negate") {}
    double compute(const std::vector<double>& numbers) const override;
};

} // namespace Corrig::TestOps
