#include "parserrun.h"

#include "parser.h"

#include <exception>
#include <iostream>

ParserRun::ParserRun(Parser* parser) : QObject(nullptr), m_parser(parser)
{
    setAutoDelete(true);
}

ParserRun::~ParserRun() = default;

void ParserRun::run()
{
    try {
        m_parser->readFile();
    } catch (const std::exception&) {
        // Nothing may leave a pool thread; the read is simply over.
        std::cout << "std::exception" << std::endl;
    }
    emit finished();
}
