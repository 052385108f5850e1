#pragma once
// One read of a Parser as a job for Qt's global thread pool: run() reads the
// file on a pool thread and then emits finished() from that thread. The pool
// deletes the job afterwards. It owns nothing; the parser must outlive it. How
// the read ended is kept by the parser (Parser::lastReadResult), since the job
// is gone by the time a queued slot looks.

#include <QObject>
#include <QRunnable>

#include <atomic>

class Parser;

class ParserRun : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit ParserRun(Parser* parser);
    ~ParserRun() override;

    void run() override;

signals:
    void finished();

private:
    // Atomic for the hand-off to the pool thread: the pool queues the job
    // behind locks of its own, and only this release/acquire pair makes the
    // caller's writes to the parser visible as ordered to thread checkers.
    std::atomic<Parser*> m_parser;
};
