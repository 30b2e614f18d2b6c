#pragma once
// chat_large's Chat -> Output part over twenty tasks of 1 MB replies
// against twenty of 20 kB (see its .cpp).
namespace korvantis::bench {
void reportChatToOutput();
}
