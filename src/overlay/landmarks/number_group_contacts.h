#pragma once
// Contacts for the two landmarks the general validation cannot serve: a printed number, approached from
// the AI's proposed directions and aimed at its digits, and a visible N-pack, whose arrow must point at a
// junction of at least two of its units.

#include "base/json.h"
#include "overlay/landmarks/arrow_contacts.h"

#include <vector>

namespace korvel::landmark_detail {

// At most 3 contacts aimed 2 px into the number box, from tips on clean material of the unit.
std::vector<Contact> numberContacts(const Json& landmark, const UnitRect& numberBox, const UnitOutline& outline,
                                    const std::vector<UnitRect>& inks);

// The contacts that show the group when the set claim is literal and consistent, else none. `outlines`
// is index-aligned with `bodies`, or null when the slide has none.
std::vector<Contact> groupContacts(const Json& landmark, const UnitRect& box, const std::vector<UnitRect>& bodies,
                                   const std::vector<Contact>& contacts, const Json& factInventory, const Json& project,
                                   const std::vector<UnitOutline>* outlines);

}  // namespace korvel::landmark_detail
