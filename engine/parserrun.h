#pragma once
// One read of a Parser as a job for Qt's global thread pool: run() reads the
// file on a pool thread and then emits finished() from that thread. The pool
// deletes the job afterwards. It owns nothing; the parser must outlive it. How
// the read ended is kept by the parser (Parser::lastReadResult), since the job
// is gone by the time a queued slot looks.

#include <QObject>
#include <QRunnable>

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
    Parser* m_parser;
};
