/*
 * Installs the crash handler, then picks how the program runs: over standard input and output with
 * --ipc-stdio, otherwise in the desktop shell, or with exit code 2 where none is built in.
 */
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string_view>

#include "core/heap.h"
#include "crash/crash.h"
#include "shell/headless/ipc_stdio.h"

#ifdef NORVA_HAVE_GTK_SHELL
#include "shell/gtk/run.h"
#endif

int main(int argc, char** argv) {
  crash::install();
  norva::keep_large_blocks_mapped();

  bool ipc_stdio = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--ipc-stdio") ipc_stdio = true;
  }
  if (ipc_stdio) {
    // Has to come before any input or output on the standard streams.
    std::ios::sync_with_stdio(false);
    headless::widen_output_pipe(STDOUT_FILENO);
    return headless::run_ipc_stdio(std::cin, std::cout);
  }
#ifdef NORVA_HAVE_GTK_SHELL
  return gtk_shell::run(argc, argv);
#else
  std::cerr << "norva: this build has no desktop shell; use --ipc-stdio\n";
  return 2;
#endif
}
