// TPasswordKeyring: the SMTP password in the desktop's keyring (the Secret Service, reached
// through QtKeychain), under the service "Larkspur/Quillcast 4.3" and the key "SMTP password".
// QtKeychain's jobs answer asynchronously; each call here runs a local event loop (user input
// held back) until its job answers, at most Wait() milliseconds. A keyring that fails to answer
// or refuses is taken as absent for the rest of the run, so only the first call can wait.
// Use from the user-interface thread.
#pragma once

#include <QString>
#include <optional>

class TPasswordKeyring {
public:
  static constexpr const char* Service = "Larkspur/Quillcast 4.3";
  static constexpr const char* Key = "SMTP password";

  enum class TAnswer { Found, NotFound, NoKeyring };
  struct TRead {
    TAnswer answer = TAnswer::NoKeyring;
    QString password;  // when Found
  };

  // The stored password; NotFound when the keyring holds none.
  static TRead Read();
  // Stores the password; false when there is no keyring (or it refused).
  static bool Write(const QString& password);
  // Removes the stored password; false when there is no keyring.
  static bool Forget();

  // False once the keyring failed this run.
  static bool Usable();
  // The longest wait for one answer (default 5000 ms), and a fresh start (tests).
  static int Wait();
  static void SetWait(int milliseconds);
  static void ResetForTests();
};
