export {
  ApiError,
  apiFetch,
  apiUrl,
  isApiError,
  requestId,
  retryAfterMs,
  syncTimeoutSignal,
  SYNC_TIMEOUT_MS,
} from './apiFetch';
export type { ApiErrorInit, ApiFetchOptions } from './apiFetch';
export type { DesktopMethod, DesktopReply, DesktopRequest, DesktopRequestBridge } from './desktop';
