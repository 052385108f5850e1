#include "parserlock.h"

#include "parser.h"

ParserLock::ParserLock(const Parser& parser) : m_guard(parser.lockShared()) {}

ParserLock::~ParserLock() = default;
