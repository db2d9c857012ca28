#include "publication.h"

#include <algorithm>
#include <iterator>

#include "mq/mq_constants.h"

namespace mqsim {

std::vector<Property> published_properties(const std::vector<Property>& properties) {
  std::vector<Property> published;
  std::copy_if(properties.begin(), properties.end(), std::back_inserter(published),
               [](const Property& property) {
                 return (property.copy_options & (MQCOPY_PUBLISH | MQCOPY_ALL)) != 0;
               });
  return published;
}

}  // namespace mqsim
