/*
 * Holds the base node's out-of-line destructor and its plain combat setter.
 */
#include "expression.h"

Expression::~Expression() = default;

void Expression::setCombat(Combat* combat)
{
    m_combat = combat;
}
