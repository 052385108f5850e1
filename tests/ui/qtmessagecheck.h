#pragma once
// Every UI test fails on a message from Qt (or QCustomPlot, which reports its
// faults as debug messages) that it did not expect: qtmessagecheck.cpp, linked
// into each of them, checks every message that reaches the console while a
// test function runs, from the first one on. A message from another thread,
// or from between two test functions, fails the test function that runs at
// the next check point: the end of the test function, or an event loop of it
// before that. Messages that belong to the test machine rather than to the
// program are allowed in one list there, each with the reason.
//
// A test that provokes a message on purpose expects it with expectQtMessage,
// which also tells QtTest to ignore it (QTest::ignoreMessage alone does not
// reach the check: QtTest keeps its list of ignored messages to itself).

#include <QtGlobal>

class QString;

namespace qtmessages {

// The next message of this type and text is expected, once; QtTest reports
// it if it does not come.
void expectQtMessage(QtMsgType type, const QString& text);

// Whether text is a message the check lets pass.
bool isAllowed(const QString& text);

} // namespace qtmessages
