#include "parserkeeper.h"

#include "parser.h"
#include "parserrun.h"

#include <QThreadPool>

#include <algorithm>

ParserKeeper::ParserKeeper(QObject* parent) : QObject(parent) {}

ParserKeeper::~ParserKeeper()
{
    waitAndDeleteAll();
}

void ParserKeeper::start(Parser* parser)
{
    auto* run = new ParserRun(parser);
    ++m_jobs[parser];
    // The job's own end, queued to this thread: each connection carries its
    // parser, so two jobs that end close together cannot be mixed up.
    connect(run, &ParserRun::finished, this, [this, parser] { onJobEnded(parser); });
    QThreadPool::globalInstance()->start(run, 0);
}

bool ParserKeeper::hasJobs(const Parser* parser) const
{
    return m_jobs.count(parser) > 0;
}

void ParserKeeper::retire(Parser* parser)
{
    if (!parser)
        return;
    if (hasJobs(parser))
        m_retired.push_back(parser);
    else
        delete parser;
}

void ParserKeeper::waitAndDeleteAll()
{
    if (!m_jobs.empty())
        QThreadPool::globalInstance()->waitForDone();
    // Every job has run: the ends still queued to this object change nothing.
    m_jobs.clear();
    for (Parser* parser : m_retired)
        delete parser;
    m_retired.clear();
}

void ParserKeeper::onJobEnded(Parser* parser)
{
    const auto jobs = m_jobs.find(parser);
    // Unknown after waitAndDeleteAll: that end was accounted for there.
    if (jobs == m_jobs.end())
        return;
    if (--jobs->second == 0)
        m_jobs.erase(jobs);
    const auto retired = std::find(m_retired.begin(), m_retired.end(), parser);
    if (retired == m_retired.end()) {
        // Last, as a receiver may retire and so delete the parser.
        emit jobEnded(parser);
        return;
    }
    if (!hasJobs(parser)) {
        m_retired.erase(retired);
        delete parser;
    }
}
