#pragma once
// The main window's reads in flight: it hands a parser's read to Qt's global
// thread pool, counts the jobs started on each parser until their ends arrive,
// and keeps a replaced parser alive until the last job on it has ended, so that
// no parser is deleted under a job. It lives on the GUI thread and never waits
// there but in waitAndDeleteAll(). Which parser is current, previous or shown is
// the window's business, not its own.

#include <QObject>

#include <map>
#include <vector>

class Parser;

class ParserKeeper : public QObject
{
    Q_OBJECT

public:
    explicit ParserKeeper(QObject* parent = nullptr);
    // Waits for the jobs still out and deletes the parsers retired to it.
    ~ParserKeeper() override;

    // Starts one read of parser on the pool, whose job the pool deletes after
    // its run. The parser stays the caller's until retired.
    void start(Parser* parser);
    // Whether a job started on parser has not yet reported its end here; it may
    // still be waiting for the pool, reading, or on its way back.
    bool hasJobs(const Parser* parser) const;
    // Takes the parser over (null is nothing): deletes it now when no job on it
    // is out, else when the last one has ended.
    void retire(Parser* parser);
    // Blocks until every job in the pool has run, then deletes every retired
    // parser. For the end of the window only: the GUI thread waits for whole reads.
    void waitAndDeleteAll();

signals:
    // A job on a parser that is not retired has ended; hasJobs(parser) already
    // counts it out. Emitted on the keeper's thread; a receiver may retire the
    // parser.
    void jobEnded(Parser* parser);

private:
    void onJobEnded(Parser* parser);

    // Jobs started and not yet reported ended, per parser.
    std::map<const Parser*, int> m_jobs;
    // Parsers handed over while jobs on them were out.
    std::vector<Parser*> m_retired;
};
