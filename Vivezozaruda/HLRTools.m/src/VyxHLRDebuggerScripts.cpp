// The module's entry in its .debug_gdb_scripts section: when gdb loads the
// module and trusts its folder (auto-load safe-path), it runs the short Python
// script below, which loads the pretty-printers (VyxHLRGdb.py) from the
// package's views folder. The folder is found from the module's own file:
// VYXHLR_VIEWS_FROM_MODULE is the way from the module's folder there, the same
// in every prefix the package is installed into. Without the folder the script
// does nothing. The section is neither loaded nor run by the program; this
// file defines and exports nothing.
//
// The entry is the inline kind (a first byte 4, a first line naming the
// script, the Python text, a terminating zero), so that no absolute path is
// built into the module. ELF assemblers keep it apart from the code with
// .pushsection; the PE assembler has no section stack, so there it returns to
// .text, which is safe in a file holding nothing but this entry.

#ifndef VYXHLR_VIEWS_FROM_MODULE
#error "VYXHLR_VIEWS_FROM_MODULE names the views folder relative to the module's folder"
#endif

#if defined(__GNUC__) && (defined(__ELF__) || defined(_WIN32))

// NOLINTBEGIN(cppcoreguidelines-macro-usage): directives spliced into the asm text below
#if defined(_WIN32)
#define VYXHLR_SCRIPTS_SECTION_BEGIN ".section .debug_gdb_scripts,\"dr\"\n"
#define VYXHLR_SCRIPTS_SECTION_END ".text\n"
#else
#define VYXHLR_SCRIPTS_SECTION_BEGIN ".pushsection \".debug_gdb_scripts\", \"MS\",%progbits,1\n"
#define VYXHLR_SCRIPTS_SECTION_END ".popsection\n"
#endif
// NOLINTEND(cppcoreguidelines-macro-usage)

// clang-format off
asm(VYXHLR_SCRIPTS_SECTION_BEGIN
    ".byte 4\n"
    ".ascii \"gdb.inlined-script.VyxTesHLRUtilities\\n\"\n"
    ".ascii \"def _vyxhlr_load_views(objfile):\\n\"\n"
    ".ascii \"  import os, sys\\n\"\n"
    ".ascii \"  module = os.path.realpath(objfile.filename)\\n\"\n"
    ".ascii \"  folder = os.path.normpath(os.path.join(os.path.dirname(module), '"
        VYXHLR_VIEWS_FROM_MODULE "'))\\n\"\n"
    ".ascii \"  if not os.path.isfile(os.path.join(folder, 'VyxHLRGdb.py')):\\n\"\n"
    ".ascii \"    return\\n\"\n"
    ".ascii \"  if folder not in sys.path:\\n\"\n"
    ".ascii \"    sys.path.insert(0, folder)\\n\"\n"
    ".ascii \"  import VyxHLRGdb\\n\"\n"
    ".ascii \"  VyxHLRGdb.register(objfile)\\n\"\n"
    ".ascii \"_vyxhlr_load_views(gdb.current_objfile())\\n\"\n"
    ".ascii \"del _vyxhlr_load_views\\n\"\n"
    ".byte 0\n"
    VYXHLR_SCRIPTS_SECTION_END);
// clang-format on

#endif
