// The parser's construction and what it owns. Reading a file, parsing a line
// and each step that follows parsing live in files of their own.

#include "parser.h"

#include "combat.h"
#include "nodepool.h"

Parser::Parser(const std::string& path, Config* config)
    : m_path(path), m_pool(std::make_shared<NodePool>()), m_config(config)
{}

Parser::~Parser()
{
    for (Combat* combat : combats)
        delete combat;
    for (Combat* combat : discardedCombats)
        delete combat;
}
