#ifndef TAVRIN_GUI_WEBLINKS_H
#define TAVRIN_GUI_WEBLINKS_H

// The web addresses the window's link actions open, fixed at build time. They
// are the project's own names under its domain, chosen when the window was
// built; change them here only.
namespace WebLinks {
// "&TAVRIN HOME" and "&Tavrin Website".
constexpr const char* HOME = "https://tavrin.org/";
// "&TAVRIN COMMUNITY": the invitation to the community's chat server.
constexpr const char* COMMUNITY = "https://tavrin.org/community/";
// "&Tavrin Website" in the resources menu.
constexpr const char* WEBSITE = "https://tavrin.org/";
// "&Tavrin Forum": the discussion forum.
constexpr const char* FORUM = "https://forum.tavrin.org/";
// "&Tavrin Chat": the chat workspace.
constexpr const char* CHAT = "https://chat.tavrin.org/";
// "&Tavrin Explorer": the block explorer, over plain HTTP as published.
constexpr const char* EXPLORER = "http://explorer.tavrin.org/";
} // namespace WebLinks

#endif // TAVRIN_GUI_WEBLINKS_H
