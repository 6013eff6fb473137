// main() of widget tests: an offscreen QApplication, a private user folder, and the scripted
// prompt installed so that no modal box can block a test.
#include <gtest/gtest.h>

#include "base/Application.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  SetUpPrivateUserFolders();
  TApplication app(argc, argv);
  TScriptedPrompt::Install();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
