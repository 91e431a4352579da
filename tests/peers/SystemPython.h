#pragma once

// The Python that runs the tests' peers written in Python: the system's, which scripts/bootstrap
// equips with python3-gi and python3-tk. Never whichever python3 PATH finds first: a pyenv or venv
// one there lacks those modules, and a peer that cannot import them fails as if the product had.

#include <QString>

namespace tavrenhold::test {

inline QString systemPython() { return QStringLiteral("/usr/bin/python3"); }

} // namespace tavrenhold::test
