#include "core/check_outcome.h"

namespace tolvane {

TLineCondition ConditionOf(const TCheckOutcome& outcome) {
    switch (outcome.Kind) {
    case TOutcomeKind::Failure:
        return TLineCondition::Refused;
    case TOutcomeKind::Error:
        return TLineCondition::Unreachable;
    case TOutcomeKind::Success:
        break;
    }
    switch (outcome.Category) {
    case TLineCategory::Up:
        return TLineCondition::Up;
    case TLineCategory::Changing:
        return TLineCondition::Changing;
    case TLineCategory::Down:
        break;
    }
    return TLineCondition::Down;
}

} // namespace tolvane
