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
// The exchange's API base, the default of the "exchangeUrl" setting: every
// request of the trading page is this text followed by its path and query. A
// host under the project's domain, chosen when the page was built; no test
// reaches it (they point the setting at a local mock).
constexpr const char* EXCHANGE_API = "https://exchange.tavrin.org/api/v1.1/";
// The exchange's page where a user makes API keys, linked from the trading
// page's key settings (the page never opens it).
constexpr const char* EXCHANGE_KEYS = "https://exchange.tavrin.org/settings/apikeys";
} // namespace WebLinks

#endif // TAVRIN_GUI_WEBLINKS_H
