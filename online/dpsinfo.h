#pragma once

#include <QMetaType>

// The two record values the online record service holds for one player on one
// map. Both stay -1 until an answer for that player and map has arrived.
struct DPSInfo
{
    double clr = -1;
    double ryx = -1;
};

Q_DECLARE_METATYPE(DPSInfo)
