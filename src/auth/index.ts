export { noteGeneration, raiseGeneration, type GenerationRef } from './generation';
export { removeUserId, saveUserId, storedUserId } from './userId';
export { useAuth, type Auth, type AuthState, type AuthSteps, type SignInForm } from './useAuth';
export { SignInScreen } from './SignInScreen';
