// Must not compile: the library's private headers stay inside the library.
#include "group/engine/workspace.hpp"

int main() {
    return 0;
}
