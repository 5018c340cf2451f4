/// @file main.cpp
/// @brief abelian-sets: for every order in a range, the element sets of the
///        abelian group types. Without arguments it asks for the bound.

#include "command_line.hpp"
#include "interruption.hpp"
#include "program.hpp"

#include "kernels/kernel_path.hpp"
#include "pipeline/output.hpp"

#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

/// Keeps the memory that the report's buffers give back for the next ones.
/// By default the C library hands large blocks straight back to the system
/// and trims the heap's top, so that every chunk of text, every copy of a
/// job's last lines and every buffer of a long line comes back as fresh
/// pages, each with a fault into the kernel: about a twentieth of the
/// processor time of a long run.
void keep_freed_memory() {
#if defined(__GLIBC__)
    constexpr int largest_heap_block = 64 << 20;
    constexpr int kept_heap_top = 256 << 20;
    mallopt(M_MMAP_THRESHOLD, largest_heap_block);
    mallopt(M_TRIM_THRESHOLD, kept_heap_top);
#endif
}

} // namespace

int main(int argc, char** argv) {
    // A kernel path that this processor cannot run would end the run with
    // an illegal instruction: refuse it before anything else.
    if (const std::string problem = abelian::kernel_path_problem(); !problem.empty()) {
        std::cerr << abelian::program_name << ": " << problem << '\n' << std::flush;
        return 2;
    }
    // Into a pipe with room for 1 MiB instead of 64 KiB, the program and its
    // reader take turns less often; anywhere else this does nothing.
    abelian::enlarge_pipe(STDOUT_FILENO, abelian::report_pipe_bytes);
    keep_freed_memory();
    const abelian::ReportWriter writer = abelian::descriptor_writer(STDOUT_FILENO);
    // A signal stops the report at the end of an order; the program then
    // ends by that signal, as a shell expects of an interrupted command.
    const abelian::StopSource signals{.signals = true};
    int status = 0;
    if (argc <= 1) {
        status = abelian::run_program(std::cin, std::cerr, writer, abelian::classic_settings(), signals);
    } else {
        const abelian::Terminals terminals{::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1,
                                           STDERR_FILENO};
        status = abelian::run_command_line(argc, argv, std::cout, std::cerr, writer, terminals, signals);
    }
    if (status == abelian::stopped_status) {
        abelian::end_by_signal(abelian::stop_signal());
    }
    return status;
}
