export { formatClock, formatHours, formatHm, secondsToHours, roundQuarter, parseHours } from './hours';
export { endOfDay, formatHhMm, todayIso, dayOf, staleDayLabel } from './days';
