// The example client's showcases, one per family of the library. Each returns
// true when everything it checked held.
#ifndef VYXHLR_EXAMPLE_SHOWCASES_H
#define VYXHLR_EXAMPLE_SHOWCASES_H

bool RunLinkerShowcase(int verbosity);
bool RunArenaShowcase(int verbosity);
bool RunRuntimeShowcase(int verbosity);
// The README's and docs/errors.md's code, as they show it.
bool RunReadmeSnippets(int verbosity);

#endif
