#include "router/host_lookup.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <netdb.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tolvane {
namespace {

std::mutex ResolverMutex;
THostResolver Resolver; // empty: ResolveHost

THostResolver CurrentResolver() {
    const std::lock_guard lock(ResolverMutex);
    return Resolver ? Resolver : THostResolver(ResolveHost);
}

} // namespace

TLookupResult ResolveHost(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only the families this machine has an address of; some systems refuse the flag.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (error == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        error = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    }
    TLookupResult result;
    if (error == EAI_NONAME || error == EAI_FAIL || error == EAI_NODATA) {
        result.Error = "Host not found";
        return result;
    }
    if (error != 0) {
        result.Error = ::gai_strerror(error);
        return result;
    }
    for (const addrinfo* node = list; node; node = node->ai_next) {
        const std::optional<TIpAddress> address = TIpAddress::FromSocketAddress(node->ai_addr);
        if (address &&
            std::find(result.Addresses.begin(), result.Addresses.end(), *address) == result.Addresses.end())
            result.Addresses.push_back(*address);
    }
    ::freeaddrinfo(list);
    if (result.Addresses.empty())
        result.Error = "Unknown address type";
    return result;
}

void SetHostResolver(THostResolver resolver) {
    const std::lock_guard lock(ResolverMutex);
    Resolver = std::move(resolver);
}

// What the lookup's thread shares with the lookup. Context is cleared when the lookup is
// abandoned or answered; Done is only touched on the context's thread.
struct THostLookup::TShared {
    std::mutex Mutex;
    QObject* Context = nullptr;
    std::function<void(TLookupResult)> Done;

    // Called on any thread. The answer is posted while the lock is held, so Abandon, which
    // takes the lock too, cannot let the context go in the middle.
    static void Post(const std::shared_ptr<TShared>& shared, TLookupResult result) {
        const std::lock_guard lock(shared->Mutex);
        if (!shared->Context)
            return;
        QMetaObject::invokeMethod(
            shared->Context,
            [shared, result = std::move(result)]() mutable {
                std::function<void(TLookupResult)> done;
                {
                    const std::lock_guard lock(shared->Mutex);
                    if (!shared->Context)
                        return;
                    shared->Context = nullptr;
                    done = std::move(shared->Done);
                }
                done(std::move(result));
            },
            Qt::QueuedConnection);
    }
};

void THostLookup::Start(const std::string& name, QObject* context, std::function<void(TLookupResult)> done) {
    Abandon();
    Shared = std::make_shared<TShared>();
    Shared->Context = context;
    Shared->Done = std::move(done);
    // Names go out in their ASCII form; a text that has none is no host name at all.
    const QByteArray ace = QUrl::toAce(QString::fromStdString(name));
    if (ace.isEmpty()) {
        TShared::Post(Shared, {{}, "Invalid hostname"});
        return;
    }
    try {
        std::thread([shared = Shared, ace = ace.toStdString(), resolve = CurrentResolver()] {
            TLookupResult result;
            try {
                result = resolve(ace);
            } catch (const std::exception& e) {
                result = {{}, e.what()};
            }
            TShared::Post(shared, std::move(result));
        }).detach();
    } catch (const std::system_error& e) {
        TShared::Post(Shared, {{}, std::string("The lookup could not be started: ") + e.what()});
    }
}

void THostLookup::Abandon() {
    if (!Shared)
        return;
    {
        const std::lock_guard lock(Shared->Mutex);
        Shared->Context = nullptr;
    }
    Shared->Done = nullptr;
    Shared.reset();
}

} // namespace tolvane
