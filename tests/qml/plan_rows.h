#pragma once

#include "services/subscription_service.h"

#include <QVariant>
#include <QVariantList>

#include <optional>

// What a feed's plan rows and subscription record would have been read as.
inline PlansResult plansOf(const QVariantList &rows)
{
    PlansResult result;
    for (const QVariant &row : rows) {
        PlanOffer offer = PlanOffer::fromRow(row.toMap());
        if (offer.active)
            result.plans.append(offer);
    }
    return result;
}

inline std::optional<SubscriptionSummary> summaryOf(const QVariant &subscription)
{
    if (subscription.isNull())
        return std::nullopt;
    return SubscriptionSummary::of(subscription.toMap());
}
