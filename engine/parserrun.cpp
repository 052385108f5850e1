#include "parserrun.h"

#include "parser.h"

#include <exception>
#include <iostream>

ParserRun::ParserRun(Parser* parser) : QObject(nullptr), m_parser(nullptr)
{
    setAutoDelete(true);
    m_parser.store(parser, std::memory_order_release);
}

ParserRun::~ParserRun() = default;

void ParserRun::run()
{
    Parser* parser = m_parser.load(std::memory_order_acquire);
    try {
        parser->readFile();
    } catch (const std::exception&) {
        // Nothing may leave a pool thread; the read is simply over.
        std::cout << "std::exception" << std::endl;
    }
    emit finished();
}
