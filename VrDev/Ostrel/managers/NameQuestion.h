// What the studio's name dialog asks for: the name of a new thing, or a new name for one that exists.
#pragma once

namespace ostrel {

enum class NameQuestion { kNew, kRename };

} // namespace ostrel
