#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// A secret read from a file: the first line, without its line end.
struct TSecretRead {
    std::optional<QString> Secret; // nothing when refused or not found
    QString Source;                // the file it came from
    QString Error;                 // why it was refused (English), empty otherwise
};

// The longest secret taken, in bytes, as for tolvanectl --password-stdin.
inline constexpr int kMaxSecretBytes = 4096;

// Reads the secret in path. With ownerOnly, the file must be a regular file of this user
// that neither group nor others may read or write (0600 or 0400), and not a symbolic link;
// anything else is refused with the reason. The first line must be UTF-8 without NUL bytes,
// at most kMaxSecretBytes long.
TSecretRead ReadSecretFile(const QString& path, bool ownerOnly);

// The credential the service unit hands over (LoadCredential=router-password:...).
inline constexpr char kRouterPasswordCredential[] = "router-password";

// The router's password for the service: $CREDENTIALS_DIRECTORY/<credential> when systemd
// gave that credential (systemd guards that folder), else [Settings] PasswordFile (held to
// ownerOnly), else nothing: the settings' own password applies. Error says why a file that
// was named could not be used.
TSecretRead ReadServicePassword(const QString& passwordFile,
                                const QString& credential = QLatin1String(kRouterPasswordCredential));

} // namespace tolvane
