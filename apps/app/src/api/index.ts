export {
  ApiError,
  apiFetch,
  apiUrl,
  isApiError,
  isRouteRefusal,
  ROUTE_NOT_PERMITTED,
  requestId,
  retryAfterMs,
  syncTimeoutSignal,
  SYNC_TIMEOUT_MS,
} from './apiFetch';
export type { ApiErrorInit, ApiFetchOptions } from './apiFetch';
export type { DesktopMethod, DesktopReply, DesktopRequest, DesktopRequestBridge } from './desktop';
