#include "probe/target_resolver.h"

#include "probe/probe_target.h"
#include "router/loopback_rule.h"

#include <QMetaObject>
#include <QObject>

namespace tolvane {
namespace {

constexpr std::string_view kRule = "TOLVANE_LOOPBACK_ONLY=1: ";

TProbeAnswer NotProbed(std::string message) {
    return {TAnswerKind::NotProbed, 0, std::move(message)};
}

} // namespace

void TTargetResolver::Start(const TProbeTarget& target, std::uint16_t port, QObject* context,
                            std::function<void(TResult)> done) {
    Lookup.Abandon();
    const auto later = [context, &done](TResult result) {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
            Qt::QueuedConnection);
    };
    if (target.Literal) {
        if (LoopbackOnly() && !target.Literal->Loopback()) {
            later({{},
                   NotProbed(std::string(kRule) + "the probe target " + target.Host +
                             " is not a loopback address; nothing was sent")});
            return;
        }
        TIpAddress address = *target.Literal;
        address.SetPort(port);
        later({{address}, std::nullopt});
        return;
    }
    // Checked before the lookup: a name server off this machine must not be asked either.
    if (LoopbackOnly() && !MayLookUpUnderLoopbackRule(target.Host)) {
        later({{},
               NotProbed(std::string(kRule) + "the probe target name " + target.Host +
                         " is not localhost and is not looked up; nothing was sent")});
        return;
    }
    Lookup.Start(
        target.Host, context, [host = target.Host, port, done = std::move(done)](TLookupResult lookup) {
            TResult result;
            if (!lookup.Error.empty() || lookup.Addresses.empty()) {
                // A name that cannot be a host name was never asked about; one that was asked and
                // found nothing is as good as no answer: without the internet, lookups fail too.
                const bool asked = lookup.Error != "Invalid hostname";
                result.Answer = TProbeAnswer{asked ? TAnswerKind::NoAnswer : TAnswerKind::NotProbed, 0,
                                             "the name " + host + " could not be resolved: " + lookup.Error};
            } else if (const TIpAddress* off = LoopbackOnly() ? FirstOffMachine(lookup.Addresses) : nullptr) {
                result.Answer =
                    NotProbed(std::string(kRule) + "the probe target name " + host + " resolves to " +
                              off->Text() + ", which is not a loopback address; nothing was sent");
            } else {
                result.Addresses = std::move(lookup.Addresses);
                for (TIpAddress& address : result.Addresses)
                    address.SetPort(port);
            }
            done(std::move(result));
        });
}

} // namespace tolvane
