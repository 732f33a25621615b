export { Walkthrough } from "./Walkthrough";
