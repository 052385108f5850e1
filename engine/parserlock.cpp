#include "parserlock.h"

#include "parser.h"

ParserLock::ParserLock(const Parser& parser) : m_guard(parser.m_mutex) {}

ParserLock::~ParserLock() = default;
