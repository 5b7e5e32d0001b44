/*
 * Puts the two generated columns ahead of the inspected fields in a newly allocated schema, so
 * inspected field i becomes column i + 2.
 */
#include "pipeline/build/base_file.h"

#include <memory>

namespace morrowtide {

SchemaRef base_schema(const Schema& inspected) {
  auto schema = std::make_shared<Schema>();
  schema->fields.reserve(inspected.size() + 2);
  schema->fields.push_back({"row_index", DataType::UInt64, false});
  schema->fields.push_back({"primary_x_ms", DataType::Int64, false});
  schema->fields.insert(schema->fields.end(), inspected.fields.begin(), inspected.fields.end());
  return schema;
}

}  // namespace morrowtide
