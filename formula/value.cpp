#include "value.h"

#include <clocale>
#include <cstdlib>
#include <locale>
#include <sstream>

double parseLeadingNumberC(const std::string& text)
{
    // A private "C" locale object: the process locale may be a decimal-comma
    // one, and switching it with setlocale would race with other threads.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return 0.0;
    return strtod_l(text.c_str(), nullptr, cLocale);
}

Value* Value::create(const std::string& text, Combat* combat)
{
    return new Value(parseLeadingNumberC(text), combat);
}

double Value::evaluate(Entity*)
{
    return m_number;
}

double Value::evaluate(Team*)
{
    return m_number;
}

double Value::evaluate(AbilityComponent*)
{
    return m_number;
}

double Value::evaluate(Hit*)
{
    return m_number;
}

std::string Value::toString() const
{
    std::ostringstream out;
    out.imbue(std::locale::classic()); // "2.5" also under a decimal-comma global locale
    out << m_number;
    return out.str();
}

bool Value::equals(const Expression* other) const
{
    const auto* value = dynamic_cast<const Value*>(other);
    return value != nullptr && value->m_number == m_number;
}
