// The server's filter requests (see the header).
#include "app/server/filter_requests.h"

#include "app/server/client_callbacks.h"
#include "app/server/cursor_requests.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/filter/filter.h"
#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"
#include "db/expressions/exp_token.h"
#include "db/expressions/exp_token_stack.h"
#include "db/expressions/exp_tree_stream.h"

namespace {

// Column nodes of a received tree name fields by number; they are bound to the cursor that
// evaluates them.
void BindColumns(TExpToken* node, TDataCursor& cursor) {
  // Every link is followed (left, right, child and each argument), so column nodes at any depth
  // end up pointing at the evaluating cursor; a null link ends that branch.
  if (node == nullptr) return;
  if (node->NodeClass == kNodeColumn) node->SourceTable = &cursor;
  BindColumns(node->Left, cursor);
  BindColumns(node->Right, cursor);
  BindColumns(node->Child, cursor);
  for (TExpToken* arg : node->Args) BindColumns(arg, cursor);
}

// Handle 0 names no single filter and yields null, which is passed on to the cursor as is. Any
// other handle must be in the session's map and belong to this very cursor handle, otherwise
// VUZODE_NOSUCHFILTER, so a handle made for one cursor cannot reach a filter of another.
TFilter* FilterOf(TServerSession& session, int32_t cursorHandle, uint32_t handle) {
  if (handle == 0) return nullptr;
  const auto it = session.Filters.find(handle);
  if (it == session.Filters.end() || it->second.first != cursorHandle) {
    RaiseEngineError(VUZODE_NOSUCHFILTER);
  }
  return it->second.second;
}

}  // namespace

bool IsFilterRequest(uint16_t code) {
  switch (code) {
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER:
      return true;
    default:
      return false;
  }
}

// Only entries whose owning cursor handle matches are erased; the filter handles of the session's
// other cursors stay.
void ForgetFilters(TServerSession& session, int32_t cursorHandle) {
  std::erase_if(session.Filters,
                [cursorHandle](const auto& entry) { return entry.second.first == cursorHandle; });
}

void RunFilterRequest(TServerSession& session, uint16_t code, TItemReader& items,
                      TFrameWriter& reply) {
  // Every filter request starts with the cursor handle, and the cursor must be open before
  // anything else of the request is read.
  const int32_t cursorHandle = items.ReadValue<int32_t>();
  TDataCursor& cursor = OpenCursorOf(session, cursorHandle);
  if (code == REQUEST_ADDEXPRFILTER) {
    const uint32_t size = items.ReadValue<uint32_t>();
    const std::span<const uint8_t> bytes = items.NextItem();
    // The declared size must equal the item actually received, so a short or padded tree is
    // refused before it is parsed.
    if (bytes.size() != size) RefuseRequest(session, "tree of a wrong size");
    const bool owns = items.ReadBool();
    TFilterOptions options;
    options.AfterOthers = items.ReadBool();
    options.Threshold = items.ReadBool();
    // Estimate is optional: a request that ends after Threshold gets true.
    options.Estimate = items.AtEnd() ? true : items.ReadBool();
    // The filter owns the tree either way: the client's copy is its own.
    (void)owns;
    options.OwnsExpression = true;
    const int32_t version = static_cast<int32_t>(session.ClientVersion);
    // The client's version is handed to the reader together with the bytes.
    TExpToken* tree = ReadSerializedTree(bytes, version);
    TFilter* filter = nullptr;
    // If binding or adding throws, the tree goes back to the global token stack before the error
    // travels on; once AddFilter returns, the filter owns the tree.
    try {
      BindColumns(tree, cursor);
      filter = cursor.AddFilter(options, tree);
    } catch (...) {
      ReleaseExpTree(GlobalExpTokenStack(), tree);
      throw;
    }
    // Filter handles come from the same session counter as directory handles, so the two never
    // share a number.
    const uint32_t handle = static_cast<uint32_t>(session.NextHandle++);
    session.Filters[handle] = {cursorHandle, filter};
    reply.Begin(0);
    reply.AddValue<uint32_t>(handle);
    reply.AddValue<uint8_t>(filter->Servability);
    return;
  }
  if (code == REQUEST_ADDCALLBACKFILTER) {
    TFilterOptions options;
    options.AfterOthers = items.ReadBool();
    options.Threshold = items.ReadBool();
    options.Estimate = items.AtEnd() ? true : items.ReadBool();
    // The handle is taken before the filter exists because the client callback made by
    // ClientFilter is keyed by it.
    const uint32_t handle = static_cast<uint32_t>(session.NextHandle++);
    options.Callback = ClientFilter(session, handle);
    TFilter* filter = cursor.AddFilter(options);
    session.Filters[handle] = {cursorHandle, filter};
    reply.Begin(0);
    reply.AddValue<uint32_t>(handle);
    return;
  }
  // Drop, activate and deactivate first put the cursor where the client stands; the filter handle
  // follows the position items.
  ApplyPosition(session, cursor, items);
  const uint32_t handle = items.ReadValue<uint32_t>();
  TFilter* filter = FilterOf(session, cursorHandle, handle);
  switch (code) {
    case REQUEST_DROPFILTER:
      cursor.DropFilter(filter);
      // With handle 0 every handle of this cursor is forgotten; otherwise only the one dropped.
      if (handle == 0) {
        ForgetFilters(session, cursorHandle);
      } else {
        session.Filters.erase(handle);
      }
      break;
    case REQUEST_ACTIVATEFILTER:
      cursor.ActivateFilter(filter);
      break;
    default:
      cursor.DeactivateFilter(filter);
      break;
  }
  // The reply carries the cursor's position state after the change.
  PositionReply(reply, cursor);
}
