/*
 * Supplies the client marker header added to each outgoing request.
 */
#include "zuna/headers.hpp"

namespace zuna {

std::vector<Header> default_headers() { return {{"X-Zuna-Client", "timer"}}; }

}  // namespace zuna
