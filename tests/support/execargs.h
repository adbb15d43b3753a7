#pragma once
// The argument array of a program a test starts, made before fork. After a
// fork in a threaded process the child may only call what is safe in a
// signal handler until it execs: another thread may have held the
// allocator's lock at the fork, and a child that allocates would wait for
// it for ever, and its parent on the child's output with it.

#include <string>
#include <utility>
#include <vector>

namespace velto::test
{

class ExecArgs
{
public:
    explicit ExecArgs(std::vector<std::string> argv) : strings(std::move(argv))
    {
        pointers.reserve(strings.size() + 1);
        for (std::string &s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    ExecArgs(const ExecArgs &) = delete;
    ExecArgs &operator=(const ExecArgs &) = delete;

    const char *file() const { return strings.empty() ? "" : strings.front().c_str(); }
    char *const *argv() const { return pointers.data(); }

private:
    std::vector<std::string> strings;
    std::vector<char *> pointers;
};

} // namespace velto::test
