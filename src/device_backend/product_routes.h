#pragma once
// The product rows of the route switch: the four lookups through the product-data service
// (rows 23 to 26) and the product exchange between linked devices (rows 6 and 7).

#include "base/json.h"
#include "base/task.h"
#include "device_backend/route_switch.h"

#include <memory>

namespace korvel {
class MobileKorvel;
}

namespace korvel::device_routes {

// A `retrieved` from a peer's clock counts at most this far ahead of now.
inline constexpr double kRetrievedLeadSeconds = 3'600.0;

// Rows 23 to 26: "/products/search", "/products/store", "/products/detail", "/tiktok/profile".
Task<Json> productLookup(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
// Row 6: GET /network/products/<id>.
Json networkProduct(const MobileKorvel& library, const DeviceRouteCall& call);
// Row 7: POST "/network/products".
Task<Json> networkProductExchange(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

}  // namespace korvel::device_routes
