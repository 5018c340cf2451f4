// A pseudo-terminal of a chosen width, for tests of what is shown on a
// terminal: a program writes to its slave side, the test reads what the
// terminal received from its master side.
#pragma once

#include <string>
#include <vector>

namespace abelian::testing {

class PseudoTerminal {
public:
    /// A terminal `columns` wide and 24 lines high.
    explicit PseudoTerminal(unsigned short columns);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    PseudoTerminal(PseudoTerminal&&) = delete;
    PseudoTerminal& operator=(PseudoTerminal&&) = delete;

    /// The descriptor that a program writes to.
    [[nodiscard]] int slave() const { return slave_; }

    /// Gives the terminal a new width, as a resized window does.
    void resize(unsigned short columns);

    /// Writes `text` to the terminal, as a program would.
    void write(const std::string& text);

    /// Everything the terminal received since the last call, after its
    /// output processing (a newline arrives as "\r\n"). Writes a mark of
    /// its own and reads up to it, since the kernel hands the bytes over
    /// a little later; throws when the mark takes more than 30 s, a hang.
    std::string take_output();

private:
    int master_ = -1;
    int slave_ = -1;
};

/// The lines of a terminal's output as they stand on the screen, every
/// redraw of a line apart: the pieces between carriage returns and
/// newlines, without the escape that clears the rest of a line; empty
/// pieces left out.
std::vector<std::string> terminal_lines(const std::string& output);

} // namespace abelian::testing
