#include "build_config.h"
#include "shell/shell.h"

namespace tarnel::shell {

WindowSettings mainWindowSettings() {
  WindowSettings s;
  s.title = std::string(config::kAppName);
  s.width = 1360;
  s.height = 860;
  s.minWidth = 1100;
  s.minHeight = 700;
  s.background = {0xF0, 0xF4, 0xF8, 1.0};
  s.page = &pageFiles();
  s.icons = &iconFiles();
  s.automationName = std::string(config::kExecutableName);
  s.automationVersion = std::string(config::kVersion);
  return s;
}

}  // namespace tarnel::shell
