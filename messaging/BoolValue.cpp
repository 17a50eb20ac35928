#include "messaging/BoolValue.h"

#include "messaging/ValueText.h"

void BoolValue::SetString(const std::string& value)
{
    Store(value_text::IsTrueWord(value));
}
