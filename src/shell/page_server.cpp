/*
 * Decides what a URI on the page's origin is answered with, free of any window toolkit.
 * answerOrigin offers the URI to the handoff first, then answerPage looks for an embedded file;
 * what neither has gets the 404 page.
 */
#include "shell/page_server.h"

#include "shell/result_handoff.h"

namespace tarnel::shell {

namespace {

// Everything after the origin, starting with "/", or empty when the URI is elsewhere.
std::string_view pathOf(std::string_view uri) {
  // The slash must follow the origin directly, so a longer host that merely begins with it is
  // refused.
  if (uri.size() < kOrigin.size() + 1 || uri.substr(0, kOrigin.size()) != kOrigin ||
      uri[kOrigin.size()] != '/')
    return {};
  std::string_view path = uri.substr(kOrigin.size());
  // "/a.js?v=1#x" is looked up as "/a.js".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  return path;
}

}  // namespace

bool isPageOrigin(std::string_view uri) { return !pathOf(uri).empty(); }

PageReply answerPage(const EmbeddedFiles& files, std::string_view uri) {
  std::string_view path = pathOf(uri);
  if (path.empty()) return {404, nullptr};
  if (path == "/") path = "/index.html";
  if (const EmbeddedFile* f = files.find(path)) return {200, f};
  return {404, nullptr};
}

OriginAnswer answerOrigin(const EmbeddedFiles& files, ResultHandoff* handoff, std::string_view uri) {
  // The part's text travels along to keep its bytes alive.
  if (auto part = handoff ? handoff->take(uri) : std::nullopt)
    return {200, part->bytes, "application/octet-stream", std::move(part->text)};
  const PageReply reply = answerPage(files, uri);
  if (reply.status == 200)
    return {200, {reinterpret_cast<const char*>(reply.file->data), reply.file->size}, reply.file->mime, nullptr};
  return {404, "<!DOCTYPE html><title>404</title><p>Not found</p>", "text/html", nullptr};
}

}  // namespace tarnel::shell
