# Coverage floors of the kept corpora, checked by the tests
# fuzz.<harness>.corpus (VyxHLRReplayCorpus.cmake): one replay of
# corpus/<harness> must reach at least these figures of libFuzzer's INITED line,
# cov (the module's edges) and ft (its features).
#
# Why: a kept input is a program in its harness's step codes (the operation
# enums at the top of each harness). Renumber an operation, or change what one
# reads, and every kept input turns into another program: it still runs
# clean, and only the coverage shows that the corpus no longer means what the
# campaigns that made it found.
#
# The figures depend on the build type (optimisation changes the edges), not on
# the sanitizers: fuzz and fuzz-campaign (RelWithDebInfo) give the same, asan
# (Debug) its own. cov is the replay's figure; ft is its count of the module's
# counter features alone: libFuzzer adds a few stack-depth features that move
# with the harness's stack frames and the stack's random placement, and, with
# that placement, a replay now and then finds an edge or some features more,
# never fewer. A new kept input that adds coverage raises the floors here (the
# figures are printed by `ctest --preset fuzz -V -R corpus`, and by the asan
# preset's); a module change that moves them says so in its commit.
#
# The mesh reader's harness reads no step codes: its inputs are files, and a
# fall below its floors means a reader that takes another road through them,
# or an input lost.
#
# VYXHLR_CORPUS_FLOORS_<harness>_<build type>: cov ft
set(VYXHLR_CORPUS_FLOORS_VyxHLRObjectLinkerFuzzer_RelWithDebInfo 155 1224)
set(VYXHLR_CORPUS_FLOORS_VyxHLRMemoryManagerFuzzer_RelWithDebInfo 47 364)
set(VYXHLR_CORPUS_FLOORS_VyxHLRObjectLinkerFuzzer_Debug 190 1498)
set(VYXHLR_CORPUS_FLOORS_VyxHLRMemoryManagerFuzzer_Debug 60 459)
set(VYXHLR_CORPUS_FLOORS_VyxHLRMeshReaderFuzzer_RelWithDebInfo 640 1578)
set(VYXHLR_CORPUS_FLOORS_VyxHLRMeshReaderFuzzer_Debug 627 2119)
