#pragma once
// Every result view stores the node a row stands for in Qt::UserRole as a
// QVariant of this meta-type, registered under the name "AbilityComponent*",
// so that the main window reads every view alike.

#include "abilitycomponent.h"

#include <QMetaType>

Q_DECLARE_METATYPE(AbilityComponent*)
