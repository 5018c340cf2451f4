// Must not compile: the library's installed headers are reached as
// <abelian/...> only, never by their bare names.
#include "common.hpp"

int main() {
    return 0;
}
