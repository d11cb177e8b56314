export { formatClock, formatHours, formatHm, secondsToHours, roundQuarter, parseHours, MIN_HOURS, MAX_HOURS, isBookableHours } from './hours';
export { endOfDay, formatHhMm, todayIso, dayOf, isDay, staleDayLabel } from './days';
export { waitUntil } from './waitUntil';
