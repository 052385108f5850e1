#pragma once
// The numbers behind one curve of the main window's graph: the value of every
// second of a combat for one statistics node in one display mode, and the
// colours the curves are drawn in. Plain functions over hits; they draw
// nothing and take no lock (the caller holds the parser's lock while it
// collects the hits).

#include "mtime.h"

#include <QColor>
#include <QString>

#include <map>
#include <vector>

class Hit;

// The six display modes of the graph, stored under the settings key graphMode.
enum class GraphMode : int {
    DamageAndHeal = 0,
    DpsAndHps = 1,
    BaseDamageAndHeal = 2,
    BaseDpsAndBaseHps = 3,
    Debuff = 4,
    Attacks = 5,
};

// Curves get the colours of the palette in turn, from index 0 again after the last.
constexpr int kGraphPaletteSize = 21;

// Colour of curve number index (any index >= 0) for the light or the dark theme.
QColor graphColor(int index, bool darkTheme);

// The contrast ratio of two opaque colours as WCAG defines it, from their
// relative luminances: 1 for equal luminance up to 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b);

// The least contrast a curve keeps with the plot's background: WCAG's figure
// for the parts of a graphic one needs to see.
constexpr double kGraphMinContrast = 3.0;

// The colour curve number index is drawn in on background: graphColor, or,
// when that stands out too little, the same colour mixed with white or black
// (whichever stands out more from background) just far enough to reach
// kGraphMinContrast.
QColor graphColorOn(int index, bool darkTheme, const QColor& background);

// The palette index of each curve of a drawing, given by the key of what it
// stands for in the order the curves are added. A key kept from an earlier
// drawing keeps its index, unless an earlier curve of this drawing holds it;
// the others take the lowest index no curve of this drawing holds (once all
// are held, their position modulo the palette size), and are kept with it.
// With nothing kept, curve i gets index i.
std::vector<int> graphColourIndices(const std::vector<QString>& keys, std::map<QString, int>& kept);

// Seconds from start to end, both counted: end seconds - start seconds + 1, or 0
// when end lies before start.
int graphBucketCount(const MTime& start, const MTime& end);

// True when time lies within start .. end, both included (seconds first, then tenths).
bool graphTimeInRange(const MTime& time, const MTime& start, const MTime& end);

struct GraphCurve
{
    // One value per second since start; never NaN or infinite.
    std::vector<double> values;
    // The largest value this curve contributes to the y-axis scale, 0 when none.
    double maximum = 0;
};

// The curve of hits over the seconds start .. end in the given mode. Hits outside
// that span are left out. A mode outside 0 .. 5 draws like mode 0.
GraphCurve graphCurve(GraphMode mode, const std::vector<Hit*>& hits, const MTime& start,
                      const MTime& end);
